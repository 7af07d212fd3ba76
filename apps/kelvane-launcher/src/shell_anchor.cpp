// Defines one global integer, set to zero, with external linkage.
int kelvane_shell_anchor = 0;

#pragma once
// The catalog cells of the process (the active catalog and the installed
// repository-product catalog) as a new process finds them. Every test
// program that links this library empties them after each test, so that its
// tests pass in one process as well as each in a process of its own.
namespace kelvane_launcher_core::fake {

// Empties the active catalog and forgets the installed repository products
// and the limits they used. Catalogs handed out earlier stay alive.
void reset_catalogs();

}  // namespace kelvane_launcher_core::fake

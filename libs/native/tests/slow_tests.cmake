# The kill tests start some sixty child processes each, each building a
# backend and running a job, which takes minutes under the sanitizers and on a
# loaded machine: a longer time limit, and left out of the one-process run of
# the whole test program (cmake/KelvaneLibrary.cmake).
set(kelvane_native_slow_tests
  InstallCrash.KilledJobsOfABuiltInProductLeaveItsAppAndRecordsInAgreement
  InstallCrash.KilledJobsOfAUserRepositoryProductLeaveItsAppAndRecordsInAgreement
  InstallCrash.AnInstallIsToldAsInterruptedOnlyWhenItDidNotFinish)

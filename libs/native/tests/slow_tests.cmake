# Read by ctest after the discovered tests: the kill tests start some sixty
# child processes each, each building a backend and running a job, which
# takes minutes under the sanitizers and on a loaded machine.
set_tests_properties(
  InstallCrash.KilledJobsOfABuiltInProductLeaveItsAppAndRecordsInAgreement
  InstallCrash.KilledJobsOfAUserRepositoryProductLeaveItsAppAndRecordsInAgreement
  PROPERTIES TIMEOUT 900)

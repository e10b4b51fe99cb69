# Read by ctest after the discovered test lists (TEST_INCLUDE_FILES), so that
# `ctest -j` runs tests side by side only where that cannot change a result.
#
# Run alone: tests that load the machine on purpose or wait on real time with
# margins measured on an otherwise idle machine (crash and load tests, slow
# clients, group commits, the browser, the start-up window, the window
# manager's frame, TLS, the FHIR client over HTTPS; making the Debian package,
# which compresses and strips, lintian, which reads all of it, and the unpacked
# program's start).
set(medivane_run_alone
  "^(Tablets/)?CrashConsistencyTest\\."
  "^LanSlowClientTest\\."
  "^LanServerTest\\."
  "^GroupCommitTest\\."
  "^BedBoardBrowserTest\\."
  "^Startup\\."
  "^WindowFrame\\."
  "^LanTlsTest\\."
  "^FhirClientTest\\."
)
# Also run alone, but marked where tests/CMakeLists.txt adds them (ctest reads
# this file before the tests added there): Package.Build, Package.Lintian and
# Package.UnpackedProgramShowsTheSignIn.
# Share the one test PostgreSQL server, which some of them stop and restart.
set(medivane_postgres_users
  "^ReplicationTest\\."
  "^RegionalDatabaseSettingsTest\\."
)
foreach(test IN LISTS core_tests_TESTS db_tests_TESTS services_tests_TESTS ui_tests_TESTS)
  foreach(pattern IN LISTS medivane_run_alone)
    if(test MATCHES "${pattern}")
      set_tests_properties("${test}" PROPERTIES RUN_SERIAL TRUE)
    endif()
  endforeach()
  foreach(pattern IN LISTS medivane_postgres_users)
    if(test MATCHES "${pattern}")
      set_tests_properties("${test}" PROPERTIES RESOURCE_LOCK postgres)
    endif()
  endforeach()
endforeach()

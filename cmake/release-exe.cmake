# What dravelo.exe gets on top of the code that every build shares.

# Its version resource, what Windows shows under Properties → Details. The numbers come from
# project(VERSION) in CMakeLists.txt.
if(WIN32)
  configure_file(${PROJECT_SOURCE_DIR}/res/version.rc.in ${PROJECT_BINARY_DIR}/res/version.rc @ONLY)
  target_sources(dravelo PRIVATE ${PROJECT_BINARY_DIR}/res/version.rc)
endif()

# The 32-bit release exe loads on Windows XP SP3 and every later Windows.
#
# The compilers are the POSIX-thread variants, because GoogleTest needs std::mutex. Their C++
# run-time brings winpthreads along even into a program without threads (the exception
# machinery behind operator new locks a mutex), and winpthreads imports GetTickCount64, which
# Windows XP lacks, so the XP loader would refuse the exe. dravelo.exe therefore links the C++
# run-time of the win32 thread model, the same GCC's, which needs nothing newer than Windows XP.
# The objects stay as they are: for code without threads both variants of the compiler emit
# the same code (only the compiler's ident string differs). -no-pthread leaves winpthreads out,
# so a later use of POSIX threads in the exe fails to link instead of importing from Vista.
#
# The header claims Windows XP (NT 5.1) as the OS and subsystem version: what the newest import
# needs (tests/release-imports.txt). A later version there would make the XP loader refuse it.
if(DRAVELO_BUILD STREQUAL win32)
  execute_process(COMMAND ${DRAVELO_WIN32_THREADS_CC} -print-libgcc-file-name
                  OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  get_filename_component(win32_threads_runtime ${libgcc} DIRECTORY)
  target_link_options(dravelo PRIVATE -B${win32_threads_runtime}/ -no-pthread
    -Wl,--major-os-version,5,--minor-os-version,1
    -Wl,--major-subsystem-version,5,--minor-subsystem-version,1)
endif()

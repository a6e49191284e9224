# What dravelo.exe gets on top of the code that every build shares.

# Its version resource, what Windows shows under Properties → Details. The numbers come from
# project(VERSION) in CMakeLists.txt.
if(WIN32)
  configure_file(${PROJECT_SOURCE_DIR}/res/version.rc.in ${PROJECT_BINARY_DIR}/res/version.rc @ONLY)
  target_sources(dravelo PRIVATE ${PROJECT_BINARY_DIR}/res/version.rc)
endif()

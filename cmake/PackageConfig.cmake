# The files find_package(pageSifter) reads: the exported library targets
# (pageSifter::KelTextHandler1, pageSifter::Sendkeys and the static libraries
# beneath them), the config that finds their system dependencies, and its version.
include(CMakePackageConfigHelpers)

install(EXPORT pageSifterTargets
        NAMESPACE pageSifter::
        DESTINATION ${PAGESIFTER_INSTALL_CMAKEDIR}
        COMPONENT development)

configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/pageSifterConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/pageSifterConfig.cmake
  INSTALL_DESTINATION ${PAGESIFTER_INSTALL_CMAKEDIR})
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/pageSifterConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)

install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pageSifterConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/pageSifterConfigVersion.cmake
        DESTINATION ${PAGESIFTER_INSTALL_CMAKEDIR}
        COMPONENT development)

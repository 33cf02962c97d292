include(CMakePackageConfigHelpers)
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Vistelo)

install(TARGETS vistelo EXPORT Vistelo)
install(DIRECTORY include/tarvek TYPE INCLUDE)
install(EXPORT Vistelo NAMESPACE Vistelo:: FILE VisteloConfig.cmake DESTINATION ${package_dir})
write_basic_package_version_file(VisteloConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VisteloConfigVersion.cmake DESTINATION ${package_dir})

# What `cmake --install` puts where (GNUInstallDirs):
#   bin/                      qvt, qvt-sim, regsvr
#   lib/                      libqvtdrive.so.2 (the C++ API for hosts) and libqvtcom.so.2 (the COM layer's
#                             runtime, shared by the library and the modules)
#   lib/qvtdevice/            the modules libqvtdevice.so and libqvtportservice.so, and QVT.ERR beside the
#                             object's module, where the object looks for it (catalogue/LocateCatalogue.cpp);
#                             libqvtgateway.so, the gateway that qvt serve loads
#   include/qvtdevice/        Drive.h
#   lib/cmake/QvtDevice/      find_package(QvtDevice): the imported target QvtDevice::Drive
#   lib/pkgconfig/            qvtdevice.pc
# Every installed program and library finds what it links through an $ORIGIN-relative RPATH, so a prefix
# works wherever it is copied. On Windows the same rules give qvt.exe in bin and the DLLs in lib/qvtdevice.
include(CMakePackageConfigHelpers)

# The relative path from one install folder to another (both relative to the prefix, or absolute).
function(qvt_relative_install_path out from to)
    foreach(name from to)
        if(IS_ABSOLUTE "${${name}}")
            set(${name}_full "${${name}}")
        else()
            set(${name}_full "/prefix/${${name}}")
        endif()
    endforeach()
    file(RELATIVE_PATH relative "${from_full}" "${to_full}")
    string(REGEX REPLACE "/$" "" relative "${relative}")
    if(relative STREQUAL "")
        set(relative ".")
    endif()
    set(${out} "${relative}" PARENT_SCOPE)
endfunction()

qvt_relative_install_path(qvt_bin_to_lib ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBDIR})
qvt_relative_install_path(qvt_modules_to_lib ${QVT_INSTALL_DIR} ${CMAKE_INSTALL_LIBDIR})
# A DLL is installed with the programs, a shared object with the libraries.
if(WIN32)
    qvt_relative_install_path(qvt_drive_to_modules ${CMAKE_INSTALL_BINDIR} ${QVT_INSTALL_DIR})
else()
    qvt_relative_install_path(qvt_drive_to_modules ${CMAKE_INSTALL_LIBDIR} ${QVT_INSTALL_DIR})
endif()
qvt_relative_install_path(qvt_pkgconfig_to_prefix ${CMAKE_INSTALL_LIBDIR}/pkgconfig .)

# The COM layer's runtime: one copy per process, found by the library beside it and by the modules one
# folder up.
if(TARGET qvtcom)
    set_target_properties(qvtcom PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
    install(TARGETS qvtcom LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)
endif()

# The modules and the catalogue in one folder, as registration expects: the object's registered path
# leads to QVT.ERR beside it.
foreach(module qvtdevice qvtportservice qvtgateway)
    if(TARGET ${module})
        set_target_properties(${module} PROPERTIES INSTALL_RPATH "$ORIGIN;$ORIGIN/${qvt_modules_to_lib}")
        install(TARGETS ${module} LIBRARY DESTINATION ${QVT_INSTALL_DIR} RUNTIME DESTINATION ${QVT_INSTALL_DIR}
                                  ARCHIVE DESTINATION ${QVT_INSTALL_DIR})
    endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/catalogue/QVT.ERR DESTINATION ${QVT_INSTALL_DIR})

foreach(program qvt qvt-sim regsvr)
    if(TARGET ${program})
        set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${qvt_bin_to_lib}")
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endforeach()

# The modules as installed, relative to the library that registers them (on first use, and for
# `qvt register` through qvtdevice::Register), and their file names.
if(TARGET qvtdrive AND TARGET qvtdevice AND TARGET qvtportservice)
    target_compile_definitions(qvtdrive PRIVATE
        QVT_MODULES_FROM_LIBRARY="${qvt_drive_to_modules}"
        QVT_DEVICE_MODULE_NAME="$<TARGET_FILE_NAME:qvtdevice>"
        QVT_PORTSERVICE_MODULE_NAME="$<TARGET_FILE_NAME:qvtportservice>")
endif()

# qvt serve finds the gateway's module in the same folder (qvtdevice::InstalledModuleFolder).
if(TARGET qvt_serve_command AND TARGET qvtgateway)
    target_compile_definitions(qvt_serve_command PRIVATE
        QVT_GATEWAY_MODULE_NAME="$<TARGET_FILE_NAME:qvtgateway>")
endif()

# The C++ API for hosts: the shared library (host/CMakeLists.txt gives it its versioned SONAME), its one
# header, and the files that let a consumer find it with find_package(QvtDevice) or pkg-config. The
# Windows builds link it statically into their programs and install no API yet.
if(NOT TARGET qvtdrive)
    return()
endif()
get_target_property(qvt_drive_type qvtdrive TYPE)
if(NOT qvt_drive_type STREQUAL "SHARED_LIBRARY")
    return()
endif()
set_target_properties(qvtdrive PROPERTIES EXPORT_NAME Drive INSTALL_RPATH "$ORIGIN")
install(TARGETS qvtdrive EXPORT QvtDeviceTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/host/include/qvtdevice/Drive.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qvtdevice)

set(qvt_config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/QvtDevice)
install(EXPORT QvtDeviceTargets NAMESPACE QvtDevice:: DESTINATION ${qvt_config_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QvtDeviceConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/install/QvtDeviceConfig.cmake
                              INSTALL_DESTINATION ${qvt_config_dir}
                              PATH_VARS QVT_INSTALL_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/install/QvtDeviceConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/install/QvtDeviceConfig.cmake
              ${PROJECT_BINARY_DIR}/install/QvtDeviceConfigVersion.cmake
        DESTINATION ${qvt_config_dir})

# The prefix is taken from where the .pc file lies, so that `cmake --install --prefix` and a copied
# prefix both give the right paths.
configure_file(${PROJECT_SOURCE_DIR}/cmake/qvtdevice.pc.in ${PROJECT_BINARY_DIR}/install/qvtdevice.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/install/qvtdevice.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Where the Debian packages put each file (see packaging/CMakeLists.txt). The
# staged program folder (build/stage) is not affected: these are install
# destinations only, used by the install() rules beside each target, relative
# to the packages' prefix /usr. They are fixed here rather than taken from the
# install prefix, so that a build folder configured for another prefix still
# packs the Debian layout.
set(ZQ_PACKAGE_PREFIX /usr)
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(ZQ_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})  # lib/x86_64-linux-gnu
else()
  set(ZQ_INSTALL_LIBDIR lib)
endif()
set(ZQ_INSTALL_BINDIR bin)
set(ZQ_INSTALL_DATADIR share)
set(ZQ_INSTALL_INCLUDEDIR include)

# The operator program's private folder (/usr/lib/velmora): Velmora and
# zqrecords, with res/ linked to its data under /usr/share/velmora.
set(ZQ_INSTALL_PROGRAM_DIR lib/velmora)
set(ZQ_INSTALL_APP_DATA_DIR ${ZQ_INSTALL_DATADIR}/velmora)
# The SDK: its libraries in lib/<multiarch>, its plugins in a private folder
# below them (sdk/core/sdk_folder.h), its data (engine models, the virtual
# cameras' scenes and demo cards) in share/zqscan.
set(ZQ_INSTALL_SDK_PRIVATE_DIR ${ZQ_INSTALL_LIBDIR}/zqscan)
set(ZQ_INSTALL_SDK_DATA_DIR ${ZQ_INSTALL_DATADIR}/zqscan)

file(RELATIVE_PATH ZQ_INSTALLED_DATA_FROM_LIB /${ZQ_INSTALL_LIBDIR} /${ZQ_INSTALL_SDK_DATA_DIR})

# Package components (one .deb each).
set(ZQ_COMPONENT_PROGRAM program)         # velmora
set(ZQ_COMPONENT_SDK sdk)                 # libzqscan
set(ZQ_COMPONENT_DEV development)         # libzqscan-dev
set(ZQ_COMPONENT_VIRTUAL virtual_devices) # zqscan-virtual-devices
set(ZQ_COMPONENT_TOOLS tools)             # zqscan-tools
set(ZQ_COMPONENT_MODELS models)           # zqscan-face-models (architecture-independent)

# Targets that go into a package, so that `make package` builds only those.
set_property(GLOBAL PROPERTY ZQ_PACKAGED_TARGETS "")

# Installed files keep the staged RUNPATH, $ORIGIN, and are linked with it
# (BUILD_WITH_INSTALL_RPATH): for an installed target whose install RUNPATH
# is to be rewritten, CMake pads the build's with an empty entry ("$ORIGIN:"),
# which the loader reads as the current folder, and libZQscan.so is opened by
# bare name. Installed, $ORIGIN is a root-owned system folder and the loader
# finds the SDK in /usr/lib/<multiarch>.
function(zq_install_rpath target)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
endfunction()

# install(TARGETS) for a program.
function(zq_install_program target destination component)
  zq_install_rpath(${target})
  install(TARGETS ${target} RUNTIME DESTINATION ${destination} COMPONENT ${component})
  set_property(GLOBAL APPEND PROPERTY ZQ_PACKAGED_TARGETS ${target})
endfunction()

# install(TARGETS) for a shared library or module (not executable).
function(zq_install_library target destination component)
  zq_install_rpath(${target})
  install(TARGETS ${target} LIBRARY DESTINATION ${destination} COMPONENT ${component}
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  set_property(GLOBAL APPEND PROPERTY ZQ_PACKAGED_TARGETS ${target})
endfunction()

# A relative symbolic link LINK (path under the prefix) to TARGET (path under
# the prefix), installed with COMPONENT.
function(zq_install_symlink target link component)
  get_filename_component(link_dir ${link} DIRECTORY)
  get_filename_component(link_name ${link} NAME)
  file(RELATIVE_PATH relative /${link_dir} /${target})
  set(staged ${CMAKE_BINARY_DIR}/install-links/${component}/${link})
  get_filename_component(staged_dir ${staged} DIRECTORY)
  file(MAKE_DIRECTORY ${staged_dir})
  file(CREATE_LINK ${relative} ${staged} SYMBOLIC)
  install(FILES ${staged} DESTINATION ${link_dir} COMPONENT ${component})
endfunction()

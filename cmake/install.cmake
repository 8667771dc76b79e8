# What `cmake --install` puts under the prefix, and the Debian package CPack makes of it
# (docs/installing.md):
#
#   bin/vantrel                              the desktop host program
#   lib/<multiarch>/libvantrel.so.*          the module and the engine (not its desktop layer) in one library
#   lib/<multiarch>/pkgconfig/vantrel.pc     how to compile and link against it
#   include/vantrel/{engine,module}/...      their headers, included as "engine/core/player.h"
#   share/vantrel/packages/                  the sample theme packages, each beside its song
#   share/doc/vantrel/                       README, docs, the licence notes
#   share/man/man1/vantrel.1, share/bash-completion/completions/vantrel
#                                            when the build has written them
#
# The program reads nothing from the build tree: its scenes are compiled in, its bundled font is
# Debian's DejaVu (fonts-dejavu-core), and the sample packages are found beside the program
# (../share/vantrel/packages from bin/), wherever the prefix is.
if(VANTREL_SANITIZE OR VANTREL_SANITIZE_THREAD)
  # A sanitized shared library needs the sanitizer runtime preloaded; nothing of these builds ships.
  message(STATUS "Sanitizer build: no shared library, install rules or package")
  return()
endif()
include(GNUInstallDirs)
set(VANTREL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/vantrel)

# One shared library for embedders. The engine's types register themselves from static
# initialisers, so the layer archives must be linked whole and in order; a shared library does
# that once, and an embedder links one name without repeating the layer order or the Debian
# libraries under it.
set_property(TARGET ${VANTREL_ENGINE_LIBRARIES} vantrel_module PROPERTY POSITION_INDEPENDENT_CODE ON)
# Its code is all in the archives linked whole; CMake wants one source of its own.
set(VANTREL_SHARED_SOURCE ${CMAKE_BINARY_DIR}/libvantrel.cpp)
file(WRITE ${VANTREL_SHARED_SOURCE}.in
     "// The shared library's own code: none; everything comes from the layer archives.\n")
configure_file(${VANTREL_SHARED_SOURCE}.in ${VANTREL_SHARED_SOURCE} COPYONLY)
add_library(vantrel_shared SHARED ${VANTREL_SHARED_SOURCE})
# The embedder's engine: every layer but the desktop program's window and audio device.
target_link_libraries(vantrel_shared PRIVATE vantrel_module_embedded)
target_link_options(vantrel_shared PRIVATE -Wl,--no-undefined)
set_target_properties(vantrel_shared PROPERTIES OUTPUT_NAME vantrel VERSION ${PROJECT_VERSION}
                      SOVERSION ${PROJECT_VERSION_MAJOR} LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

install(TARGETS vantrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS vantrel_shared LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The headers, in the tree they include each other by.
foreach(layer ${VANTREL_ENGINE_LAYERS})
  if(layer STREQUAL "desktop")
    continue()  # not in the library
  endif()
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/engine/${layer} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vantrel/engine
          FILES_MATCHING PATTERN "*.h")
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/module/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vantrel/module
        FILES_MATCHING PATTERN "*.h" PATTERN "scenes" EXCLUDE)

# The libraries whose headers the engine's headers include: their compile flags come with ours.
set(VANTREL_PC_REQUIRES "nlohmann_json libavutil harfbuzz glesv2")
# From lib[/multiarch]/pkgconfig back up to the prefix.
file(RELATIVE_PATH VANTREL_PC_UP /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" VANTREL_PC_UP "${VANTREL_PC_UP}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/vantrel.pc.in ${CMAKE_BINARY_DIR}/vantrel.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/vantrel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The sample themes and their songs, made by the build (themes/CMakeLists.txt).
install(DIRECTORY ${CMAKE_BINARY_DIR}/packages/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vantrel/packages
        FILES_MATCHING PATTERN "*.pkg" PATTERN "*.m4a")

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${VANTREL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${VANTREL_DOCDIR})

# Written by the program from its own option definitions, when the build has them.
# Checked at install time, so that no empty folder is made for a file that is not there.
foreach(generated "share/man/man1/vantrel.1;${CMAKE_INSTALL_MANDIR}/man1"
        "share/bash-completion/completions/vantrel;${CMAKE_INSTALL_DATADIR}/bash-completion/completions")
  list(GET generated 0 file)
  list(GET generated 1 destination)
  install(CODE "if(EXISTS \"${CMAKE_BINARY_DIR}/${file}\")
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${destination}\" TYPE FILE FILES \"${CMAKE_BINARY_DIR}/${file}\")
endif()")
endforeach()

# ---------------------------------------------------------------- the Debian package
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Vantrel developers <vantrel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Beat-video player and exporter: themes, photos, song in; MP4 out")
set(CPACK_PACKAGE_DESCRIPTION
    "Loads an animated theme from an asset package, fills it with photos, texts and a song, moves it on the song's beats, shows a live preview and records an MP4. Includes the desktop program, the embeddable library with its headers and pkg-config file, and sample themes.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
# The shared libraries' packages come from dpkg-shlibdeps; the data the program opens by path or
# through fontconfig is listed by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, fontconfig")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-core, fonts-noto-color-emoji, libegl-mesa0, libgl1-mesa-dri")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ffmpeg")
# libvantrel.so goes into the same package; the trigger runs ldconfig after it is installed.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

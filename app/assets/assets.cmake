# The application's compiled-in assets: the display face "MorrisRoman" and the pictures.
#
# The face is Spira Proto-Roman (OFL-1.1) from Debian's fonts-gotico-antiqua; it is found on the
# build machine, never committed. The pictures are painted at build time by tools/paint_assets,
# so the repository holds the code that makes them and no image files.

find_file(TREMOLARK_DISPLAY_FONT
  NAMES Spira-ProtoRoman110R.otf
  PATHS /usr/share/fonts /usr/local/share/fonts
  PATH_SUFFIXES opentype/gotico-antiqua truetype/gotico-antiqua gotico-antiqua
  NO_DEFAULT_PATH
  DOC "The display face offered as \"MorrisRoman\" (Spira-ProtoRoman110R.otf of fonts-gotico-antiqua)")
if(NOT TREMOLARK_DISPLAY_FONT)
  message(FATAL_ERROR
    "The display face Spira-ProtoRoman110R.otf was not found under /usr/share/fonts or "
    "/usr/local/share/fonts. Install Debian's package fonts-gotico-antiqua (scripts/bootstrap does), "
    "or pass -DTREMOLARK_DISPLAY_FONT=/path/to/Spira-ProtoRoman110R.otf.")
endif()

# tremolark_add_assets(<target>): compiles the face and the painted pictures into <target>.
function(tremolark_add_assets target)
  set(_images "${CMAKE_CURRENT_BINARY_DIR}/assets/images")
  set(_painted logo.png NibPion.jpg NibLogin.jpg check.png chevron-down.png)
  list(TRANSFORM _painted PREPEND "${_images}/")
  add_custom_command(
    OUTPUT ${_painted}
    # Offscreen: the painter needs no display. No leak report: the tool's exit is not a test.
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:tremolark-paint-assets> "${_images}"
    DEPENDS tremolark-paint-assets
    COMMENT "Painting the application's pictures"
    VERBATIM)

  set(_qrc "${CMAKE_CURRENT_BINARY_DIR}/assets.qrc")
  configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/assets.qrc.in" "${_qrc}" @ONLY)
  # Not AUTORCC: its dependency scan runs before the pictures exist.
  set_source_files_properties("${_qrc}" PROPERTIES SKIP_AUTORCC ON)
  qt6_add_resources(_rcc "${_qrc}")
  target_sources(${target} PRIVATE ${_rcc})
endfunction()

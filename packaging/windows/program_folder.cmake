cmake_minimum_required(VERSION 3.25)
# Completes the Windows program folder from the prefix of scripts/windows-sdk,
# as the client and the engine look for their runtime:
#   <folder>\               vantrel.exe, Strova.dll, the tools, and the DLLs the
#                           programs import (Qt, the MinGW runtime), with Qt's
#                           platforms\, styles\ and imageformats\ plugins
#   <folder>\gst\           the GStreamer, GLib and FFmpeg runtime Strova.dll and
#                           the plugins import
#   <folder>\gst\lib\       the GStreamer plugins
#   <folder>\libexec\gstreamer-1.0\gst-plugin-scanner.exe, where GStreamer looks
#                           for it beside its runtime folder
# Only DLLs that something in the folder imports are copied, found by reading
# the import tables with objdump.
# cmake -DSDK=<prefix> -DFOLDER=<program folder> -DOBJDUMP=<objdump> -DPROGRAMS=<a.exe|b.exe>
#       -DENGINE=<Strova.dll> -DEXTRA=<files copied as they are> -P program_folder.cmake

string(REPLACE "|" ";" PROGRAMS "${PROGRAMS}")
set(plugins coreelements app videoconvertscale typefindfunctions playback videotestsrc pbtypes opengl d3d11 udp rtp
            rtpmanager jpeg videoparsersbad openh264 mediafoundation libav)
set(qt_plugins platforms/qwindows.dll platforms/qoffscreen.dll styles/qwindowsvistastyle.dll imageformats/qico.dll
               imageformats/qjpeg.dll)

# Copies every DLL of the prefix's bin\ that the given binaries import, and
# what those import in turn, into `destination`.
function(copy_imports destination)
  set(pending ${ARGN})
  set(seen)
  while(pending)
    list(POP_FRONT pending binary)
    execute_process(COMMAND ${OBJDUMP} -p ${binary} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "objdump cannot read ${binary}")
    endif()
    string(REGEX MATCHALL "DLL Name: [^\r\n]+" names "${dump}")
    foreach(entry ${names})
      string(REGEX REPLACE "DLL Name: " "" name "${entry}")
      if(name IN_LIST seen OR NOT EXISTS ${SDK}/bin/${name})
        continue()  # a system DLL, or done already
      endif()
      list(APPEND seen ${name})
      list(APPEND pending ${SDK}/bin/${name})
      file(COPY ${SDK}/bin/${name} DESTINATION ${destination})
    endforeach()
  endwhile()
endfunction()

file(MAKE_DIRECTORY ${FOLDER}/gst/lib ${FOLDER}/libexec/gstreamer-1.0)
set(plugin_files)
foreach(plugin ${plugins})
  set(file ${SDK}/lib/gstreamer-1.0/libgst${plugin}.dll)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "the Windows libraries lack the GStreamer plugin ${plugin}")
  endif()
  file(COPY ${file} DESTINATION ${FOLDER}/gst/lib)
  list(APPEND plugin_files ${file})
endforeach()
set(scanner ${SDK}/libexec/gstreamer-1.0/gst-plugin-scanner.exe)
file(COPY ${scanner} DESTINATION ${FOLDER}/libexec/gstreamer-1.0)
copy_imports(${FOLDER}/gst ${ENGINE} ${plugin_files} ${scanner})

set(qt_plugin_files)
foreach(plugin ${qt_plugins})
  get_filename_component(kind ${plugin} DIRECTORY)
  file(COPY ${SDK}/plugins/${plugin} DESTINATION ${FOLDER}/${kind})
  list(APPEND qt_plugin_files ${SDK}/plugins/${plugin})
endforeach()
copy_imports(${FOLDER} ${PROGRAMS} ${qt_plugin_files})

foreach(extra ${EXTRA})
  file(COPY ${extra} DESTINATION ${FOLDER})
endforeach()

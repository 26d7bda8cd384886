# cmake -DOBJDUMP=... -DEXE=... -P check_imports.cmake
# Fails unless EXE imports only DLLs that every Windows has, not the window
# library (user32, loaded by the message box when one is shown: loading it with
# the program slows every start), and is a GUI program (no console window at
# start).
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump -p ${EXE} failed: ${status}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${dump}")
if(NOT lines)
  message(FATAL_ERROR "no import table found in ${EXE}")
endif()
set(bad "")
set(windowing "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "DLL Name: *" "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" lower)
  message(STATUS "imports ${dll}")
  if(lower STREQUAL "user32.dll")
    list(APPEND windowing ${dll})
  elseif(NOT lower MATCHES "^(kernel32|advapi32|setupapi|msvcrt)\\.dll$"
     AND NOT lower MATCHES "^api-ms-win-[a-z0-9-]+\\.dll$")
    list(APPEND bad ${dll})
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "imports DLLs that do not come with Windows: ${bad}")
endif()
if(windowing)
  message(FATAL_ERROR "imports the window library at start: ${windowing}")
endif()

if(NOT dump MATCHES "Subsystem[ \t]+0*2[ \t]")
  string(REGEX MATCH "Subsystem[ \t]+[0-9a-fA-F]+[^\n]*" subsystem "${dump}")
  message(FATAL_ERROR "not a Windows GUI program: ${subsystem}")
endif()
message(STATUS "subsystem: Windows GUI")

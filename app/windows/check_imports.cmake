# cmake -DOBJDUMP=... -DEXE=... -P check_imports.cmake
# Fails unless EXE imports only DLLs that every Windows has and is a GUI
# program (no console window at start).
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump -p ${EXE} failed: ${status}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${dump}")
if(NOT lines)
  message(FATAL_ERROR "no import table found in ${EXE}")
endif()
set(bad "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "DLL Name: *" "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" lower)
  message(STATUS "imports ${dll}")
  if(NOT lower MATCHES "^(kernel32|user32|advapi32|setupapi|msvcrt)\\.dll$"
     AND NOT lower MATCHES "^api-ms-win-[a-z0-9-]+\\.dll$")
    list(APPEND bad ${dll})
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "imports DLLs that do not come with Windows: ${bad}")
endif()

if(NOT dump MATCHES "Subsystem[ \t]+0*2[ \t]")
  string(REGEX MATCH "Subsystem[ \t]+[0-9a-fA-F]+[^\n]*" subsystem "${dump}")
  message(FATAL_ERROR "not a Windows GUI program: ${subsystem}")
endif()
message(STATUS "subsystem: Windows GUI")

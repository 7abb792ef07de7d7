cmake_minimum_required(VERSION 3.25)
# The include check against a small tree of its own: every include form that reaches a header of the
# layers above is refused, and what a layer may use passes. Run with -DSCRIPT=<CheckLayerIncludes.cmake>
# -DWORK=<an empty folder>.
file(REMOVE_RECURSE ${WORK})
set(root ${WORK}/src)
file(WRITE ${root}/core/personnel/Card.h "#pragma once\n")
file(WRITE ${root}/core/access/Door.h "#pragma once\n")
file(WRITE ${root}/rtl/Trace.h "#pragma once\n")
file(WRITE ${root}/hwapi/simulator/Sim.h "#pragma once\n")
file(WRITE ${root}/desk/common/frmLogin.h "#pragma once\n")
file(WRITE ${root}/desk/main/frmMain.h "#pragma once\n")
file(WRITE ${root}/desk/common/MainWindowSite.h "#pragma once\n")
file(WRITE ${root}/service/DeviceManagerService.h "#pragma once\n")
file(WRITE ${root}/link/vexa/VexaDriver.h "#pragma once\n")
file(WRITE ${root}/link/framework/DeviceDriver.h "#pragma once\n")
file(WRITE ${root}/link/managers/DeviceManager.h "#pragma once\n")
file(WRITE ${root}/link/managers/WatchDog.h "#pragma once\n")
file(WRITE ${root}/link/tables/Shift.h "#pragma once\n")
file(WRITE ${root}/hwapi/QhxApi.h "#pragma once\n")

# name, layer, allowed, file under src/, its text, whether the check must pass
set(cases
  "quoted|kord_access|rtl/,core/access/|core/access/Door.cpp|#include \"core/personnel/Card.h\"|FALSE"
  "angled|kord_access|rtl/,core/access/|core/access/Door.cpp|#include <core/personnel/Card.h>|FALSE"
  "relative|kord_access|rtl/,core/access/|core/access/Door.cpp|#include \"../personnel/Card.h\"|FALSE"
  "spaced|kord_access|rtl/,core/access/|core/access/Door.cpp|  #  include\"core/personnel/Card.h\"|FALSE"
  "sub-folder|kord_access|rtl/,core/|core/access/Door.cpp|#include \"core/personnel/Card.h\"|FALSE"
  "own and below|kord_access|rtl/,core/access/|core/access/Door.cpp|#include \"Door.h\"\n#include \"rtl/Trace.h\"\n#include <vector>\n#include <sqlite3.h>|TRUE"
  "rtl up|kordrtl|rtl/|rtl/Trace.cpp|#include \"core/access/Door.h\"|FALSE"
  "rtl up relative|kordrtl|rtl/|rtl/Trace.cpp|#include \"../hwapi/simulator/Sim.h\"|FALSE"
  "rtl alone|kordrtl|rtl/|rtl/Trace.cpp|#include \"Trace.h\"\n#include <mutex>|TRUE"
  "hwapi core|qhxwire|rtl/,hwapi/**|hwapi/simulator/Sim.cpp|#include \"core/access/Door.h\"|FALSE"
  "hwapi tree|qhxwire|rtl/,hwapi/**|hwapi/simulator/Sim.cpp|#include \"hwapi/simulator/Sim.h\"\n#include \"rtl/Trace.h\"|TRUE"
  "core up to desk|kord_access|rtl/,core/access/|core/access/Door.cpp|#include \"desk/common/frmLogin.h\"|FALSE"
  "below desk|kord_service|rtl/**,core/**,hwapi/**,link/**,service/**,web/**,tools/**|service/Host.cpp|#include <desk/common/frmLogin.h>|FALSE"
  "desk uses core|kord_desk_common|rtl/,core/**,link/**,desk/**|desk/common/frmLogin.cpp|#include \"frmLogin.h\"\n#include \"core/access/Door.h\"|TRUE"
  "view up to main window|kord_desk_views|rtl/,core/**,desk/views/,desk/common/MainWindowSite.h|desk/views/frameViewSet.cpp|#include \"../main/frmMain.h\"|FALSE"
  "family up to the service|kord_link_family_vexa|rtl/,core/**,link/tables/,link/framework/,link/wire/,link/vexa/|link/vexa/VexaDriver.cpp|#include \"service/DeviceManagerService.h\"|FALSE"
  "family up to the managers|kord_link_family_srd|rtl/,core/**,link/tables/,link/framework/,link/wire/,link/vexa/,link/srd/|link/srd/SrdMasterDriver.cpp|#include \"../managers/DeviceManager.h\"|FALSE"
  "family on the framework|kord_link_family_srd|rtl/,core/**,link/tables/,link/framework/,link/wire/,link/vexa/,link/srd/|link/srd/SrdMasterDriver.cpp|#include \"link/vexa/VexaDriver.h\"\n#include \"link/framework/DeviceDriver.h\"|TRUE"
  "framework up to a family|kord_link_framework|rtl/,hwapi/**,core/**,link/tables/,link/framework/,link/wire/,link/managers/WatchDog.h|link/framework/DeviceDriver.cpp|#include \"link/vexa/VexaDriver.h\"|FALSE"
  "framework on a listed manager|kord_link_framework|rtl/,hwapi/**,core/**,link/tables/,link/framework/,link/wire/,link/managers/WatchDog.h|link/framework/DriverUnit.cpp|#include \"link/managers/WatchDog.h\"|TRUE"
  "framework on another manager|kord_link_framework|rtl/,hwapi/**,core/**,link/tables/,link/framework/,link/wire/,link/managers/WatchDog.h|link/framework/DriverUnit.cpp|#include \"link/managers/DeviceManager.h\"|FALSE"
  "family on the hardware library|kord_link_family_srd|rtl/,core/**,link/tables/,link/framework/,link/wire/,link/vexa/,link/srd/|link/srd/SrdMasterDriver.cpp|#include \"hwapi/QhxApi.h\"|FALSE"
  "managers on the tables|kord_link_managers|rtl/,core/**,link/framework/,link/wire/,link/managers/|link/managers/DeviceManager.cpp|#include \"link/tables/Shift.h\"|FALSE"
  "tables up to the framework|kord_link_tables|rtl/,core/**,link/tables/|link/tables/Shift.cpp|#include \"../framework/DeviceDriver.h\"|FALSE"
  "view on the site|kord_desk_views|rtl/,core/**,desk/views/,desk/common/MainWindowSite.h|desk/views/frameViewSet.cpp|#include \"desk/common/MainWindowSite.h\"|TRUE")

set(failures "")
foreach(entry ${cases})
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 layer)
  list(GET fields 2 allowed)
  list(GET fields 3 path)
  list(GET fields 4 text)
  list(GET fields 5 shouldPass)
  string(REPLACE "," ";" allowed "${allowed}")
  string(REPLACE "\\n" "\n" text "${text}")
  file(WRITE ${root}/${path} "${text}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} "-DLAYER=${layer}" "-DROOT=${root}" "-DFILES=${root}/${path}"
                          "-DALLOWED=${allowed}" -P ${SCRIPT}
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  file(REMOVE ${root}/${path})
  # A refusal counts only with the check's own message (which CMake wraps at any blank), not a failure
  # of the script itself.
  if(rc EQUAL 0)
    set(passed TRUE)
  elseif(err MATCHES "may[ \t\n]+not[ \t\n]+include")
    set(passed FALSE)
  else()
    set(passed "broken")
  endif()
  if(NOT passed STREQUAL shouldPass)
    list(APPEND failures "${name}: passed=${passed} ${err}")
  endif()
endforeach()
if(failures)
  string(REPLACE ";" "\n" failures "${failures}")
  message(FATAL_ERROR "${failures}")
endif()

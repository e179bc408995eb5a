// The application built-ins bound to their keyword rows.
#include "appbi/appbi.h"

#include "lang/bi/databi.h"
#include "lang/bi/sysbi.h"
#include "print/valuebi.h"

void appbiinstall() {
  textbiinstall();
  autoidinstall();
  msgbiinstall();
  boxbiinstall();
  batinstall();
  mailinstall();
  winbiinstall();
  choosebiinstall();
  calcinstall();
  clipbiinstall();
  valuebiinstall();
  databiinstall();
  sysbiinstall();
}

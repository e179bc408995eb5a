// The application built-ins bound to their keyword rows.
#include "print/appbi/appbi.h"

#include "print/databi.h"
#include "print/sysbi.h"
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

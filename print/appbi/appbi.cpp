// The application built-ins bound to their keyword rows.
#include "print/appbi/appbi.h"

void appbiinstall() {
  textbiinstall();
  autoidinstall();
  msgbiinstall();
  boxbiinstall();
  batinstall();
  mailinstall();
}

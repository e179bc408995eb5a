/* Stand-ins for the outside libraries: each build exports the entry points it is asked for. */
#ifdef WITH_IMAGE
int rdjpgstreamdib(void) { return 1; }
int rdjpgfiledib(void) { return 1; }
#endif
#ifdef WITH_CHART
int ShowChartForm(void) { return 1; }
int CreateChart(void) { return 1; }
#endif
#ifdef WITH_SERIES
int CreateSeries(void) { return 1; }
#endif
#ifdef WITH_MAIL
int SendMail(void) { return 1; }
#endif
#ifdef WITH_SERIAL
const char* COMOPEN(void) { return "T"; }
#endif
int outlibmarker(void) { return 0; }

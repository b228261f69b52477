// Compiled by the arrows check with PROBE_HEADER naming one header of another layer.
#include PROBE_HEADER

int tremolarkArrowProbe() { return 0; }

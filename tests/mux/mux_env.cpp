// Every test of this area runs on the runtime started in the multiplexer
// tests' private home.
#include "support/mux_runtime_env.h"

// Every test of this area runs on a fully started runtime.
#include "support/runtime_env.h"

// A link file that reaches up into the scope: the layer check must refuse this tree.
#include "scope/ScopeRun.h"

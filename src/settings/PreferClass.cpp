#include "PreferClass.h"

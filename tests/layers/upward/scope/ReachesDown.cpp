// A scope file that reaches down into the link: allowed.
#include "link/TransSepaWindow.h"

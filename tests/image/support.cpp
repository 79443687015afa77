#include "tests/image/support.h"

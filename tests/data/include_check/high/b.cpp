#include "high/b.h"

#include <vector>

#include "low/a.h"
#include "mid/c.h"

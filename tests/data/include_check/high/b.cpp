#include "high/b.h"
#include "low/a.h"
#include "mid/c.h"
#include <vector>

// The kit, which needs the text folder back: a circle.
#include "text/line.h"

// A header of the text folder that needs the kit.
#include "bus/kit.h"

#include "view/status_bar.h"

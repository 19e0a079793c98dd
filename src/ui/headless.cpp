#include "ui/headless.h"

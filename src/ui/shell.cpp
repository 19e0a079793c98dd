#include "ui/shell.h"

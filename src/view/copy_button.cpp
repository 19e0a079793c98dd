#include "view/copy_button.h"

#pragma once
// The editor's source record lives with the pictures, where the main view model reaches it too.
#include "pictures/EditorSource.h"

#include "FakeIndicatorPlatform.h"

// The coach double is a QObject; this file gives it its meta-object.

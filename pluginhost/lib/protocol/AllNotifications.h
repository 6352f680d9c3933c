#pragma once

// Every notification class of the host protocol (the families of NotificationTable.h), for the
// registry, the listener's dispatch and code that handles notifications of any class.

#include "protocol/BusAndControlNotifications.h"
#include "protocol/ParameterNotifications.h"
#include "protocol/UndoAndDisplayNotifications.h"
#include "protocol/WindowAndInstanceNotifications.h"

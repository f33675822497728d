// The test programs' frameworks on top of the widgets.
#pragma once
#include "widgets.h"
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

/*
 * Takes both set colours from the StackSets table, so changing an accent there changes its soft
 * fill too; the two neutral colours are fixed here.
 */
#include "app/stacking/StackSetStyle.h"

#include "shell/NightVision.h"
#include "app/stacking/StoredStacks.h"

namespace halvora::app {

QColor StackSetStyle::Accent(int set) { return NightVision::Map(QColor::fromRgb(StackSets::Of(set).Accent)); }

QColor StackSetStyle::Soft(int set) { return Palette::Soft(QColor::fromRgb(StackSets::Of(set).Accent), 0x26); }

QColor StackSetStyle::Neutral() { return NightVision::Map(QColor::fromRgb(0x83766B)); }

QColor StackSetStyle::NoStackAccent() { return NightVision::Map(QColor::fromRgb(0xC0B4A9)); }

}  // namespace halvora::app

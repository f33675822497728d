#pragma once

#include <QStringList>

#include <string_view>

// Names in the order people number them: runs of digits compare by their
// value ("2" before "10", "007" beside "7"), everything else by character,
// ASCII letters without case. Equal names by that rule fall back to their
// bytes, so the order is total and the same on every system and in every
// language setting. UTF-8 bytes compare as their code points do.
bool naturalLess(std::string_view a, std::string_view b);

// `names` in that order.
QStringList naturallySorted(QStringList names);

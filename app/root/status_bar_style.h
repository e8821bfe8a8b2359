// The status bar's look a root controller asks for: dark text for light backgrounds, or
// light text for dark ones (the platform's numbers).
#pragma once

enum class StatusBarStyle { Default = 0, LightContent = 1 };

#pragma once

// White space as the C library's isspace sees it in the "C" locale, without
// its locale look-up: the parser trims with it and the emitter quotes texts
// that start or end with it.
constexpr bool isZamlSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

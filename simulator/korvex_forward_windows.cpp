// A DLL needs one source: what KORVEX.dll exports is all forwarded (korvex_forward.def).

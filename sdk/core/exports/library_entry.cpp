// Translation unit of libZQscan.so itself; the exports come from zqscan_core.
// The process-wide state lives in zqscan_core and is destroyed by static
// destruction when the library is unloaded.

// CComPort: the library's byte-level view of one serial line, a wrapper around one instance of the port
// service. It is exported for other modules, which allocate its storage themselves: the two fields, in
// this order and these widths, and the member signatures are part of the exported interface.
//
// Members with a result return 1 for success and 0 for failure; on a closed wrapper every member is safe
// (results 0, nothing called). `unsigned long` arguments carry 32-bit values on every target, as in SData.
#pragma once

// The build sets this to export the class from the library; a host includes the header as it is.
#ifndef QVT_PORT_API
#define QVT_PORT_API
#endif

struct IPortService;

class QVT_PORT_API CComPort {
public:
    CComPort();
    // Shares the other wrapper's service instance with a reference of its own, as the copy assignment does.
    CComPort(const CComPort& other);
    // Closes the line if it is open.
    ~CComPort();
    // Copies the flag and shares the other's service instance with a reference of its own; the reference
    // held before is released without closing its line.
    CComPort& operator=(const CComPort& other);

    // Opens the line that the settings text names (COM:3,9600,E,8,1): creates a new service instance,
    // closing the one held before first.
    int open(const char* name);
    void close();
    // The port service's lock takes no timeout; the argument is accepted for the exported signature.
    int lock(unsigned long timeout);
    void unlock();
    // Receives exactly count bytes within timeout milliseconds.
    int get(unsigned char* buffer, unsigned short timeout, unsigned long count);
    // One byte within 1000 ms.
    int get(unsigned char* buffer);
    // Receives nothing and returns 0.
    unsigned char get();
    // Receives the reply frame of count bytes to the request just sent: 1 a frame, 0 none in time (or a
    // closed wrapper), kFrameGarbled bytes that make no trustworthy frame, kFrameUnsure a frame that may
    // answer an earlier request (not given; the service re-synchronises the line before the next request).
    // Where the service cannot tell frames apart, this is get.
    int get_frame(unsigned char* buffer, unsigned short timeout, unsigned long count);
    // As get_frame, for a reply that another request of the same run of reads follows at once, whatever the
    // reply holds: a listen behind the frame may run beside that request, and what it finds fails the next
    // get_frame (kFrameGarbled). Where the service has no runs of reads, this is get_frame.
    int get_frame_in_run(unsigned char* buffer, unsigned short timeout, unsigned long count);
    static constexpr int kFrameGarbled = -1;
    static constexpr int kFrameUnsure = -2;
    // The frame that get_frame gave was bad: the service drains the line and distrusts it until a clean
    // exchange. Nothing where the service cannot tell frames apart.
    void reject_frame();
    int put(unsigned char byte);
    int put(unsigned char* data, unsigned long length);
    void reset();
    // Does nothing: the port service has no break operation.
    void sbreak();
    int com_ok();

protected:
    int OkFlag;            // what com_ok returns; 0 from construction, set by nothing but copying
    IPortService* Service; // one counted reference, present exactly while a line is open
};

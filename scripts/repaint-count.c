/* Preloaded into a Standalone by scripts/standalone-cpu*.sh: counts the repaints that reach the
   X server, whether or not the window shows them. Every repaint ends in image puts, one per
   rectangle, made one after the other: puts less than 2 ms apart are one repaint. The count is
   kept in the first word of the file that OV_REPAINT_COUNT names, which the script reads while
   the program runs. JUCE loads libX11 and libXext itself and finds their functions with dlsym,
   so dlsym is wrapped too; Wine's X11 driver may call them directly. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

typedef Bool (*ShmPut) (Display*, Drawable, GC, XImage*, int, int, int, int, unsigned int,
                        unsigned int, Bool);
typedef int (*Put) (Display*, Drawable, GC, XImage*, int, int, int, int, unsigned int,
                    unsigned int);
static ShmPut realShmPut;
static Put realPut;
static void* (*realDlsym) (void*, const char*);
static volatile long* counter;
static double last = -1.0;

static void* next (const char* name)
{
    if (realDlsym == NULL)
        realDlsym = (void* (*) (void*, const char*)) dlvsym (RTLD_NEXT, "dlsym", "GLIBC_2.2.5");
    return realDlsym (RTLD_NEXT, name);
}

static void count (void)
{
    if (counter == NULL)
    {
        const char* path = getenv ("OV_REPAINT_COUNT");
        const int fd = path != NULL ? open (path, O_RDWR) : -1;
        if (fd < 0)
            return;
        void* map = mmap (NULL, sizeof (long), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close (fd);
        if (map == MAP_FAILED)
            return;
        counter = (volatile long*) map;
    }
    struct timespec t;
    clock_gettime (CLOCK_MONOTONIC, &t);
    const double now = (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
    if (last < 0.0 || now - last > 0.002)
        ++*counter;
    last = now;
}

Bool XShmPutImage (Display* d, Drawable w, GC gc, XImage* image, int sx, int sy, int dx, int dy,
                   unsigned int width, unsigned int height, Bool sendEvent)
{
    count();
    if (realShmPut == NULL)
        realShmPut = (ShmPut) next ("XShmPutImage");
    return realShmPut (d, w, gc, image, sx, sy, dx, dy, width, height, sendEvent);
}

int XPutImage (Display* d, Drawable w, GC gc, XImage* image, int sx, int sy, int dx, int dy,
               unsigned int width, unsigned int height)
{
    count();
    if (realPut == NULL)
        realPut = (Put) next ("XPutImage");
    return realPut (d, w, gc, image, sx, sy, dx, dy, width, height);
}

void* dlsym (void* handle, const char* name)
{
    if (realDlsym == NULL)
        realDlsym = (void* (*) (void*, const char*)) dlvsym (RTLD_NEXT, "dlsym", "GLIBC_2.2.5");
    void* found = realDlsym (handle, name);
    if (found != NULL && strcmp (name, "XShmPutImage") == 0)
    {
        realShmPut = (ShmPut) found;
        return (void*) XShmPutImage;
    }
    if (found != NULL && strcmp (name, "XPutImage") == 0)
    {
        realPut = (Put) found;
        return (void*) XPutImage;
    }
    return found;
}

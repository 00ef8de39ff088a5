/* Puts a program's window out of sight, or leaves it as it is, until the probe is killed:

     window-probe <pid> <shown|minimised|covered|desktop>

   Finds the largest shown top-level window whose _NET_WM_PID is pid (Wine sets it for its
   windows too, and maps small ones of its own), then
   minimised: iconifies it through the window manager; covered: maps an override-redirect window
   over the whole screen; desktop: has the window manager switch to a second desktop. Prints
   "ready" once the request is sent. Used by scripts/standalone-cpu*.sh; exit 1 when no window is
   found. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static unsigned long property (Display* d, Window w, const char* name, unsigned long* out, long max)
{
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = NULL;
    if (XGetWindowProperty (d, w, XInternAtom (d, name, False), 0, max, False, AnyPropertyType,
                            &type, &format, &count, &after, &data) != Success || data == NULL)
        return 0;
    for (unsigned long i = 0; i < count && (long) i < max; ++i)
        out[i] = format == 32 ? ((unsigned long*) data)[i] : 0;
    XFree (data);
    return count;
}

static void clientMessage (Display* d, Window w, const char* name, long a0)
{
    XEvent e;
    memset (&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom (d, name, False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = a0;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent (d, DefaultRootWindow (d), False,
                SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf (stderr, "usage: %s <pid> <shown|minimised|covered|desktop>\n", argv[0]);
        return 2;
    }
    const unsigned long pid = strtoul (argv[1], NULL, 10);
    const char* action = argv[2];
    Display* d = XOpenDisplay (NULL);
    if (d == NULL)
        return 1;
    const Window root = DefaultRootWindow (d);

    // Wine maps several small windows of its own for a process: its largest shown one is the
    // plug-in's.
    Window target = 0;
    long largest = 0;
    unsigned long clients[512];
    const unsigned long n = property (d, root, "_NET_CLIENT_LIST", clients, 512);
    for (unsigned long i = 0; i < n; ++i)
    {
        unsigned long owner = 0;
        XWindowAttributes a;
        if (property (d, clients[i], "_NET_WM_PID", &owner, 1) == 1 && owner == pid &&
            XGetWindowAttributes (d, clients[i], &a) && a.map_state == IsViewable &&
            (long) a.width * a.height > largest)
        {
            target = clients[i];
            largest = (long) a.width * a.height;
        }
    }
    if (target == 0)
    {
        fprintf (stderr, "window-probe: no window of process %lu\n", pid);
        return 1;
    }

    if (strcmp (action, "minimised") == 0)
    {
        XIconifyWindow (d, target, DefaultScreen (d));
    }
    else if (strcmp (action, "covered") == 0)
    {
        XSetWindowAttributes a;
        a.override_redirect = True;
        a.background_pixel = BlackPixel (d, DefaultScreen (d));
        const Window cover = XCreateWindow (d, root, 0, 0, (unsigned) DisplayWidth (d, 0),
                                            (unsigned) DisplayHeight (d, 0), 0, CopyFromParent,
                                            InputOutput, CopyFromParent,
                                            CWOverrideRedirect | CWBackPixel, &a);
        XMapRaised (d, cover);
    }
    else if (strcmp (action, "desktop") == 0)
    {
        clientMessage (d, root, "_NET_NUMBER_OF_DESKTOPS", 2);
        XSync (d, False);
        usleep (200000);
        clientMessage (d, root, "_NET_CURRENT_DESKTOP", 1);
    }
    else if (strcmp (action, "shown") != 0)
    {
        fprintf (stderr, "window-probe: unknown action %s\n", action);
        return 2;
    }
    XSync (d, False);
    printf ("ready\n");
    fflush (stdout);
    for (;;)
        pause();
}

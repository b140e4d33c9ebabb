// Another program's end of a file drag, as a desktop file manager starts one: a small GTK 3 window
// at the given place whose drag source offers the files as a "text/uri-list". Once the mouse
// button is pressed on it and the pointer moves past GTK's drag threshold (xdotool), GTK starts the
// drag and speaks the X11 drag-and-drop protocol with whatever window lies under the pointer; the
// target's requests for the data are GTK's to answer. Nothing of the framework is in it.
// Prints "gtk_drop_source: ready", "... drag started", "... data sent" for each request of the
// target, "... refused: <reason>" when the drag failed, then "... drag ended". Exits 0 when a drag
// ended, 2 when none ended within the time limit.
//
//   gtk_drop_source X Y FILE...
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

namespace
{
char** uris = nullptr;
int exitCode = 2;

void say (const char* text)
{
    std::printf ("gtk_drop_source: %s\n", text);
    std::fflush (stdout);
}

void onBegin (GtkWidget*, GdkDragContext*, gpointer)
{
    say ("drag started");
}

void onDataGet (GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint, gpointer)
{
    gtk_selection_data_set_uris (selection, uris);
    say ("data sent");
}

gboolean onFailed (GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer)
{
    static const char* const reasons[] = { "success",         "no target",   "user cancelled",
                                           "timeout expired", "grab broken", "error" };
    char line[64];
    std::snprintf (line, sizeof line, "refused: %s", (int) result < 6 ? reasons[(int) result] : "unknown");
    say (line);
    return TRUE; // no animation back to the source
}

void onEnd (GtkWidget*, GdkDragContext*, gpointer)
{
    exitCode = 0;
    say ("drag ended");
    gtk_main_quit();
}

gboolean onTimeLimit (gpointer)
{
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf (stderr, "usage: gtk_drop_source X Y FILE...\n");
        return 1;
    }
    gtk_init (&argc, &argv);
    uris = g_new0 (char*, (gsize) argc - 2);
    for (int i = 3; i < argc; ++i)
    {
        char* absolute = g_canonicalize_filename (argv[i], nullptr);
        uris[i - 3] = g_filename_to_uri (absolute, nullptr, nullptr);
        g_free (absolute);
        if (uris[i - 3] == nullptr)
        {
            std::fprintf (stderr, "gtk_drop_source: no URI for %s\n", argv[i]);
            return 1;
        }
    }

    // A pop-up window: the window manager neither moves nor decorates it, so it sits where asked.
    GtkWidget* window = gtk_window_new (GTK_WINDOW_POPUP);
    gtk_window_move (GTK_WINDOW (window), std::atoi (argv[1]), std::atoi (argv[2]));
    gtk_window_set_default_size (GTK_WINDOW (window), 60, 60);
    GtkTargetEntry targets[] = { { const_cast<gchar*> ("text/uri-list"), 0, 0 } };
    gtk_drag_source_set (window, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
    g_signal_connect (window, "drag-begin", G_CALLBACK (onBegin), nullptr);
    g_signal_connect (window, "drag-data-get", G_CALLBACK (onDataGet), nullptr);
    g_signal_connect (window, "drag-failed", G_CALLBACK (onFailed), nullptr);
    g_signal_connect (window, "drag-end", G_CALLBACK (onEnd), nullptr);
    gtk_widget_show_all (window);
    g_timeout_add_seconds (30, onTimeLimit, nullptr);
    say ("ready");
    gtk_main();
    g_strfreev (uris);
    return exitCode;
}

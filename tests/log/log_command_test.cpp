// Filled in with the `iicadj log` commands.

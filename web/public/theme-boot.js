// Runs before the first paint so a page never flashes in the wrong theme.
(function () {
  try {
    var pref = localStorage.getItem("tolvane.theme") || "system";
    if (pref === "system") {
      pref = window.matchMedia("(prefers-color-scheme: light)").matches ? "light" : "dark";
    }
    document.documentElement.setAttribute("data-theme", pref);
  } catch (_) {
    // Storage unavailable: the markup's theme stays.
  }
})();

import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { initTheme, installDragRegions, isMac } from "../shared";
import { Frame } from "./Frame";

initTheme();
if (isMac()) document.documentElement.classList.add("platform-macos");
installDragRegions();
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Frame />
  </StrictMode>,
);

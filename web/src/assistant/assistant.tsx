import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { initTheme, installDragRegions } from "../shared";
import { Assistant } from "./AssistantPage";
import "./assistant.css";

initTheme();
installDragRegions();
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Assistant />
  </StrictMode>,
);

// The route registrations of each feature, one function per handler file.
#pragma once

namespace rux::http {

class RouteTable;

// healthz, readyz, getAuthInfo.
void register_public_routes(RouteTable& routes);

// getMe.
void register_me_routes(RouteTable& routes);

// getAiSettings.
void register_ai_settings_routes(RouteTable& routes);

// listOrganisations, createOrganisation, getOrganisation, updateOrganisation and the
// organisation's conversation settings.
void register_organisation_routes(RouteTable& routes);

// updateMe, the person's picture and second factors.
void register_me_settings_routes(RouteTable& routes);

// listDeviceSessions, activateDeviceSession.
void register_auth_session_routes(RouteTable& routes);

// listSpaces, createSpace, getSpace, updateSpace, deleteSpace, archiveSpace,
// unarchiveSpace, listDeletedSpaces, restoreSpace, listSpaceMembers, streamSpaceEvents,
// getStorageUsage.
void register_space_routes(RouteTable& routes);

// selfJoinSpace, addSpaceMember, addSpaceMembers.
void register_space_join_routes(RouteTable& routes);

// createFolder, getFolder.
void register_folder_routes(RouteTable& routes);
void register_file_routes(RouteTable& routes);
// Listing, search, reading, renaming, moving and trashing entries (entries.cpp).
void register_entry_routes(RouteTable& routes);

// listUsers.
void register_user_routes(RouteTable& routes);

// createConversation.
void register_conversation_routes(RouteTable& routes);
void register_message_routes(RouteTable& routes);
void register_conversation_read_routes(RouteTable& routes);
// editAgentMessage, regenerateAgentMessage.
void register_message_version_routes(RouteTable& routes);

// queueAgentMessage, getConversationQueue, updateQueuedMessage, removeQueuedMessage,
// reorderQueue, resumeQueue.
void register_queue_routes(RouteTable& routes);

// streamConversationEvents, deleteConversation.
void register_conversation_live_routes(RouteTable& routes);

// updateConversation, rateAgentMessage, addMessageReaction, removeMessageReaction,
// editConversationMessage, deleteConversationMessage.
void register_conversation_change_routes(RouteTable& routes);

// listAgentModels.
void register_agent_model_routes(RouteTable& routes);

// listMyDataExports, requestMyDataExport, getMyDataExport, downloadMyDataExport,
// requestUserDataExport.
void register_data_export_routes(RouteTable& routes);

// getUsageSummary, getUsageTimeseries, getUsageBreakdown, getMyUsage.
void register_usage_routes(RouteTable& routes);
// getUser, updateUser, deactivateUser, createUser, resendInvite, revokeInvite,
// sendPasswordReset, resetUserSecondFactors.
void register_user_change_routes(RouteTable& routes);
// updateSpaceMember, removeSpaceMember.
void register_member_change_routes(RouteTable& routes);
// A file's versions, the trash, and the connections between spaces.
void register_file_version_routes(RouteTable& routes);
void register_trash_routes(RouteTable& routes);
void register_space_connection_routes(RouteTable& routes);
// search, searchSpace (search.cpp).
void register_search_routes(RouteTable& routes);

// The people of a conversation: participants, invitations, leaving, archiving, the
// space's conversation settings and the caller's conversations with a peer.
void register_conversation_people_routes(RouteTable& routes);
// getMyProfile, getUserProfile, updateMyProfile, getSpaceAgentProfile.
void register_profile_routes(RouteTable& routes);

}  // namespace rux::http
